#include "app/ClockIcon.h"

#include <QDir>
#include <QFileInfo>

QIcon ClockIcon()
{
    QIcon icon;
    for (const QFileInfo& file : QDir(QStringLiteral(":/icon")).entryInfoList(QDir::Files))
        icon.addFile(file.filePath());
    return icon;
}
