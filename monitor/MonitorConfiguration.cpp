// Configuration dump into a file and load from a file: the file dialogs, then the transfer,
// which the monitor waits for.
#include "monitor/CMonitorDlg.h"

#include "platform/widgets/FileDialogs.h"
#include "platform/widgets/Services.h"

namespace {

FileDialogRequest ConfigurationDialog(bool save, const char* title)
{
    FileDialogRequest request;
    request.save = save;
    request.title = title;
    request.initialName = kConfigurationFileName;
    request.filter = kConfigurationFileFilter;
    request.defaultExtension = kConfigurationFileExtension;
    return request;
}

}  // namespace

void CMonitorDlg::OnClickedConfigdump()
{
    session_.Query().Data().periodic = false;
    std::string path;
    if (!services_.files.Choose(this, ConfigurationDialog(true, "Save Clock Configuration"), path))
        return;
    configPath_ = path;
    session_.Transfer().Dump(model_.device, model_.deviceAddress, path, ConfigTransfer::Wait::Blocking);
}

void CMonitorDlg::OnClickedConfigload()
{
    session_.Query().Data().periodic = false;
    std::string path;
    if (!services_.files.Choose(this, ConfigurationDialog(false, "Load Clock Configuration"), path))
        return;
    configPath_ = path;
    session_.Transfer().Load(model_.device, model_.deviceAddress, path, ConfigTransfer::Wait::Blocking);
}
