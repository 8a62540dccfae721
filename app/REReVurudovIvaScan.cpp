// The main window's device discovery: the scan commands, the scan engine's round and the
// device list.
#include "app/REReVurudovIva.h"

#include "app/FleetView.h"
#include "app/Log.h"
#include "app/ScanRangesDialog.h"
#include "client/ScanSettings.h"
#include "protocol/Discovery.h"
#include "protocol/Settings.h"

#include <QPushButton>

namespace {

constexpr const char* kRoundTag = "<REReVurudovIva::Locate_Thread()> ";

}  // namespace

void REReVurudovIva::OnButtonScan()
{
    // One scan at a time: a request during a scan starts a new one when it has ended.
    if (ScanRunning()) {
        scanPending_ = true;
        return;
    }
    list_->ResetContent();
    ClearDeviceList();
    ReportStatus("<REReVurudovIva::OnButtonScan()> ", "Scanning For Devices!");
    ReportProgress(" ", " ");
    ReportStatus(kRoundTag, "Scanning For Devices!");
    ReportProgress(kRoundTag, "Scanning For Devices!");
    DisableScanControls();
    // The ranges as the user keeps them now: the dialog may have changed them since the last scan.
    ScanSettings settings = LoadScanSettings();
    scanner_.SetRanges(std::move(settings.ranges));
    scanner_.SetRate(settings.rate);
    if (scanner_.Start(kDiscoveryProductName, kDiscoveryPort))
        RearmForCountdown();
}

void REReVurudovIva::ScanEnded(ScanState state)
{
    const char* outcome = "FAILURE!";
    if (state == ScanState::Ended) {
        FillDeviceRows();
        outcome = "SUCCESS!";
        if (fleetView_)
            fleetView_->SetRecords(DeviceList);
    }
    ReportProgress(kRoundTag, outcome);
    EnableScanControls();
    ReportStatus(kRoundTag, "Scan Complete!");
    if (scanPending_) {
        scanPending_ = false;
        OnButtonScan();
    }
}

void REReVurudovIva::OnScanRanges()
{
    ScanRangesDialog dialog(services_, this, [this] { return MessageMode; });
    dialog.DoModal();
}

void REReVurudovIva::DisableScanControls()
{
    scan_->setEnabled(false);
    netConfigure_->setEnabled(false);
    monitor_->setEnabled(false);
    manufacturing_->setEnabled(false);
}

void REReVurudovIva::EnableScanControls()
{
    scan_->setEnabled(true);
    netConfigure_->setEnabled(true);
    monitor_->setEnabled(true);
    manufacturing_->setEnabled(manufacturingStation_);
}

void REReVurudovIva::AddDevice(DeviceRecord record)
{
    DeviceList.push_back(std::move(record));
}

void REReVurudovIva::ClearDeviceList()
{
    DeviceList.clear();
}

void REReVurudovIva::FillDeviceRows()
{
    list_->ResetContent();
    // Selecting each row as it is added relays out the whole list every time; with thousands
    // of rows the list selects only the last one, which is where auto-select ends anyway.
    const int threshold = list_->Threshold();
    const bool autoSelect = list_->AutoSelect();
    list_->SetLevel(threshold, false);
    // One row per record, always: row i shows record i.
    for (const DeviceRecord& r : DeviceList)
        list_->Printf(1, "%s", DeviceRowText(r).c_str());
    list_->SetLevel(threshold, autoSelect);
    if (autoSelect && list_->count() > 0)
        list_->SelectRow(list_->count() - 1);
}

unsigned REReVurudovIva::CurSelDev(int& selection, int& count, DeviceRecord& record)
{
    const std::string tag = "<REReVurudovIva::CurSelDev()> ";
    count = list_->count();
    selection = list_->SelectedRow();
    if (selection < 0)
        return kResultFail;
    if (static_cast<size_t>(selection) < DeviceList.size())
        record = DeviceList[static_cast<size_t>(selection)];
    SelectedDeviceKind = record.ProductType == kClockProductType ? '0' : '?';
    if (SelectedDeviceKind == '0') {
        ReportStatus(tag, "Device Is QV POE Clock!");
        return kResultOk;
    }
    ReportStatus(tag, "Unknown Device!");
    return kResultFail;
}

void REReVurudovIva::OnSelchangeDeviceList()
{
    int selection = -1;
    int count = 0;
    DeviceRecord scratch;
    CurSelDev(selection, count, scratch);
}
