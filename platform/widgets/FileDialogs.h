#pragma once

#include <string>

class QWidget;

// What an open or save file dialog asks for.
struct FileDialogRequest {
    bool save = false;
    bool folder = false;           // an existing folder is chosen, not a file (filter and extension unused)
    std::string title;
    std::string initialName;       // e.g. "./DURiDav.Hex"
    std::string filter;            // "Name <*.x>|*.x|All Files <*.*>|*.*||"
    std::string defaultExtension;  // ".Txt" is added to a name typed without one; may be empty
};

// Open and save file dialogs, and folder choosers; tests install a scripted double.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // True with the chosen path; false when the user cancelled.
    virtual bool Choose(QWidget* owner, const FileDialogRequest& request, std::string& path) = 0;
};

class QtFileDialogs final : public FileDialogs {
public:
    bool Choose(QWidget* owner, const FileDialogRequest& request, std::string& path) override;
};
