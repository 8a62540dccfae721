// Firmware load: the file to load, and the progress bar below the status field.
#include "monitor/CMonitorDlg.h"

#include "platform/core/Text.h"
#include "platform/widgets/DialogUnits.h"
#include "platform/widgets/FileDialogs.h"
#include "platform/widgets/Services.h"
#include "protocol/FormatText.h"
#include "transfer/FirmwareBatch.h"

#include <QLabel>
#include <QProgressBar>

void CMonitorDlg::CreateFirmwareProgress()
{
    const DialogUnits du(font());
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("firmwareProgress"));
    progress_->setTextVisible(true);
    du.Place(progress_, 7, 401, 258, 10);
    progress_->hide();
}

void CMonitorDlg::ResetFirmwareLoad()
{
    session_.Loader().Reset();
    progress_->hide();
    progress_->reset();
}

void CMonitorDlg::ShowFirmwareProgress(size_t sent, size_t total)
{
    const unsigned percent = total == 0 ? 100u : static_cast<unsigned>(sent * 100 / total);
    // Below the last report, on the screen only: the log keeps the reports as they are.
    model_.statusText += Format("\nProgress: %zu Of %zu Bytes Sent (%u%%)", sent, total, percent);
    statusLabel_->setText(Latin1(model_.statusText));
    // A bar counts in int: scaled to thousandths of the image.
    progress_->setRange(0, 1000);
    progress_->setValue(total == 0 ? 1000 : static_cast<int>(sent * 1000 / total));
    progress_->setFormat(QStringLiteral("%1 %").arg(percent));
    progress_->show();
}

void CMonitorDlg::OnFirmwareLoad()
{
    const char* tag = "<CMonitorDlg::OnFirmwareLoad()> ";
    session_.Query().Data().periodic = false;
    if (session_.Loader().Active()) {
        ReportStatusAndBox(tag, "Firmware Update Active, Exit Monitor!", "FIRMWARE UPDATE ACTIVE!",
                           MB_OK | MB_ICONERROR);
        session_.Loader().CloseFile();
        CloseMonitor();
        return;
    }
    if (!session_.Channel().IsOpen())
        ConnectClock();

    FileDialogRequest request;
    request.title = "Open Input <Hex> File";
    request.initialName = kFirmwareFileName;
    request.filter = kFirmwareFileFilter;
    std::string path;
    if (!services_.files.Choose(this, request, path))
        return;
    if (!session_.Loader().Start(path))
        CloseMonitor();
}
