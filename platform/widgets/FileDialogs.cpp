/*
 * Runs Qt file dialogs from a request. The filter text becomes Qt name filters whose patterns
 * ignore letter case. A name typed without an extension gets the default one. Choosing a file that
 * does not exist needs the user's yes. A folder request takes its own short path and returns the
 * chosen directory. Paths pass between byte strings and QString through the file system's name
 * encoding.
 */
#include "platform/widgets/FileDialogs.h"

#include "platform/widgets/FileFilter.h"
#include "platform/core/Text.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <vector>

namespace {

// Splits at every bar and keeps empty parts: "a|b||" gives "a", "b", "" and "".
std::vector<std::string> SplitBars(const std::string& text)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type bar = text.find('|', start);
        if (bar == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
}

// A wildcard pattern that matches letters in either case.
QString EitherCase(const QString& pattern)
{
    // "*.*" stands for every name, names without a dot too, so it becomes "*".
    if (pattern == QLatin1String("*.*"))
        return QStringLiteral("*");
    QString out;
    for (const QChar c : pattern) {
        const QChar lower = c.toLower();
        const QChar upper = c.toUpper();
        // Each letter becomes a bracket class of both cases: "*.hex" turns into "*.[Hh][Ee][Xx]".
        if (lower != upper)
            out += QLatin1Char('[') + upper + lower + QLatin1Char(']');
        else
            out += c;
    }
    return out;
}

std::string ExtensionWithoutDot(const std::string& extension)
{
    return !extension.empty() && extension.front() == '.' ? extension.substr(1) : extension;
}

}  // namespace

QStringList QtNameFilters(const std::string& filter)
{
    QStringList filters;
    const std::vector<std::string> parts = SplitBars(filter);
    // Parts are read in pairs of description and patterns; a lone trailing part is ignored.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty())
            break;  // "||" ends the list
        QStringList patterns;
        for (const QString& pattern : Latin1(parts[i + 1]).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            patterns << EitherCase(pattern.trimmed());
        // A pair whose patterns are all blank adds no filter.
        if (patterns.isEmpty())
            continue;
        filters << Latin1(parts[i]) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

QString WithDefaultExtension(const QString& path, const std::string& extension)
{
    const std::string bare = ExtensionWithoutDot(extension);
    // Any dot in the file name counts as an extension. With ".Txt", "notes" becomes "notes.Txt"
    // and "notes.txt" stays as it is; a dot in a folder name does not count.
    if (bare.empty() || path.isEmpty() || QFileInfo(path).fileName().contains(QLatin1Char('.')))
        return path;
    return path + QLatin1Char('.') + Latin1(bare);
}

bool QtFileDialogs::Choose(QWidget* owner, const FileDialogRequest& request, std::string& path)
{
    const QString title = Latin1(request.title);
    QFileDialog dialog(owner, title);
    if (request.folder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        if (!request.initialName.empty())
            dialog.setDirectory(QFile::decodeName(request.initialName.c_str()));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        path = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
        return true;
    }
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A name that does not exist yet is accepted in both modes, after the question below.
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's overwrite question is off, so an existing file is accepted without asking.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    const QStringList filters = QtNameFilters(request.filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(Latin1(ExtensionWithoutDot(request.defaultExtension)));
    if (!request.initialName.empty()) {
        const QFileInfo initial(QFile::decodeName(request.initialName.c_str()));
        // absolutePath resolves a relative name such as "./DURiDav.Hex" against the current
        // directory, and the file name is preselected there.
        dialog.setDirectory(initial.absolutePath());
        dialog.selectFile(initial.fileName());
    }

    // The dialog reopens when a folder was chosen or the user declined to create the file; only
    // Cancel or an empty choice returns false.
    for (;;) {
        if (dialog.exec() != QDialog::Accepted)
            return false;
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty() || chosen.first().isEmpty())
            return false;
        const QString file = WithDefaultExtension(chosen.first(), request.defaultExtension);
        const QFileInfo info(file);
        if (info.isDir())
            continue;
        // A missing file is accepted only after a Yes to the question, which is also its default
        // button.
        const bool accepted =
            info.exists()
            || QMessageBox::question(owner, title,
                                     info.fileName() + QStringLiteral("\nThis file does not exist.\nCreate the file?"),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
                   == QMessageBox::Yes;
        if (accepted) {
            // encodeName turns the name back into the file system's bytes, the reverse of
            // decodeName above.
            path = QFile::encodeName(file).toStdString();
            return true;
        }
    }
}
