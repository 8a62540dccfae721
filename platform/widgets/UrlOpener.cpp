/*
 * Hands a URL text to the desktop's default handler through QDesktopServices.
 */
#include "platform/widgets/UrlOpener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

void DesktopUrlOpener::Open(const std::string& url)
{
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}
