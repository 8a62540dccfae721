// The main window's device discovery: the scan commands, the worker and the device list.
#include "app/REReVurudovIva.h"

#include "app/Log.h"
#include "platform/DatagramSocket.h"
#include "platform/HostInfo.h"
#include "platform/MessageBoxes.h"
#include "platform/NetInterfaces.h"
#include "platform/Services.h"
#include "platform/UiThread.h"
#include "protocol/Discovery.h"
#include "protocol/Settings.h"

#include <QPushButton>

#include <cstdio>
#include <cstring>
#include <system_error>

void REReVurudovIva::OnButtonScan()
{
    // One scan at a time: a request during a scan starts a new one when it has ended.
    if (scanRunning_) {
        scanPending_ = true;
        return;
    }
    list_->ResetContent();
    ClearDeviceList();
    ReportStatus("<REReVurudovIva::OnButtonScan()> ", "Scanning For Devices!");
    ReportProgress(" ", " ");
    StopScan = false;
    scanStop_.Reset();
    StartScanWorker();
}

void REReVurudovIva::StartScanWorker()
{
    scanRunning_ = true;
    RearmForCountdown();
    try {
        worker_ = std::thread([this] {
            Locate_Thread();
            PostToUi(this, [this] { ScanEnded(); });
        });
    } catch (const std::system_error&) {
        scanRunning_ = false;
        const std::string tag = "<REReVurudovIva::Locate_Thread()> ";
        ReportProgress(tag, "FAILURE!");
        ReportStatus(tag, "Scan Complete!");
    }
}

void REReVurudovIva::ScanEnded()
{
    if (worker_.joinable())
        worker_.join();
    scanRunning_ = false;
    if (scanPending_) {
        scanPending_ = false;
        OnButtonScan();
    }
}

void REReVurudovIva::ScanTick()
{
    int remaining = ScanCountdown.load();
    while (remaining != 0 && !ScanCountdown.compare_exchange_weak(remaining, remaining - 1)) {
    }
    if (remaining == 1)
        RequestScanStop();
}

void REReVurudovIva::RequestScanStop()
{
    StopScan = true;
    scanStop_.Set();
}

void REReVurudovIva::DisableScanControls()
{
    OnUi([this] {
        scan_->setEnabled(false);
        netConfigure_->setEnabled(false);
        monitor_->setEnabled(false);
        manufacturing_->setEnabled(false);
    });
}

void REReVurudovIva::EnableScanControls()
{
    OnUi([this] {
        scan_->setEnabled(true);
        netConfigure_->setEnabled(true);
        monitor_->setEnabled(true);
        manufacturing_->setEnabled(manufacturingStation_);
    });
}

unsigned REReVurudovIva::Locate_Thread()
{
    const std::string tag = "<REReVurudovIva::Locate_Thread()> ";
    ReportStatus(tag, "Scanning For Devices!");
    ReportProgress(tag, "Scanning For Devices!");
    DisableScanControls();
    const unsigned result = LocateMethod(kDiscoveryProductName, kDiscoveryPort);
    const char* outcome = "FAILURE!";
    if (result == kResultOk) {
        FillDeviceRows();
        outcome = "SUCCESS!";
    }
    ReportProgress(tag, outcome);
    EnableScanControls();
    ReportStatus(tag, "Scan Complete!");
    return result == kResultOk ? kResultOk : kResultFail;
}

unsigned REReVurudovIva::LocateMethod(const std::string& productName, unsigned port)
{
    const std::string tag = "<REReVurudovIva::LocateMethod()> ";
    DatagramSocket socket;
    auto fail = [&](const char* text) {
        ReportProgress(tag, text);
        ReportBox(tag, text, "SOCKET ERROR", MB_OK | MB_ICONERROR);
        socket.Close();
        return kResultFail;
    };

    {
        std::lock_guard lock(figuresMutex_);
        figures_ = ScanFigures{};
        figures_.started = figures_.lastAccepted = figures_.ended = std::chrono::steady_clock::now();
    }
    ReportProgress(tag, "Entry!");
    if (!socket.Create())
        return fail("Error Creating Socket!");
    ReportProgress(tag, "Socket Create Ok!");
    if (!socket.SetBroadcast(true))
        return fail("Set Socket Option BROADCAST Failed!");
    ReportProgress(tag, "Set Socket Option BROADCAST Ok!");
    if (!socket.SetReceiveTimeout(kScanReceiveTimeoutMs))
        return fail("Set Socket Option RECEIVE TIMEOUT Failed!");
    ReportProgress(tag, "Set Socket Option RECEIVE TIMEOUT Ok!");
    // A receive ends at once when the scan is stopped, not after its time-out.
    socket.SetStopEvent(&scanStop_);

    // A larger queue keeps the kernel from dropping answers that arrive together; the scan
    // works without it, so a refusal is not an error.
    socket.SetReceiveBufferSize(kScanReceiveBufferBytes);
    const int receiveBuffer = socket.ReceiveBufferSize();

    // Where each answer comes in, so that the record keeps its interface; without it the
    // routing table serves the device later, so a refusal is not an error.
    socket.SetPacketInfo(true);

    // A PC may sit on several networks (a laptop's Wi-Fi holds the default route, its wired
    // port the clocks' switch), and a broadcast leaves through one interface only: the same
    // Request goes out of every interface that is up and can broadcast. A send that fails
    // costs that interface alone; it is logged without a box.
    const std::string request = BuildDiscoveryRequest(productName);
    const int length = static_cast<int>(request.size());
    std::vector<NetInterface> listed;
    if (!services_.host.Ipv4Interfaces(listed))
        listed.clear();
    std::vector<NetInterface> sentOn;
    std::string sentNames;
    for (const NetInterface& i : BroadcastInterfaces(listed)) {
        const int sent = socket.SendToThrough(request.data(), length, kLimitedBroadcastAddress, port, i.name);
        if (sent == length) {
            sentOn.push_back(i);
            sentNames += (sentNames.empty() ? "" : ", ") + i.name;
            continue;
        }
        const std::string why = sent < 0 ? std::system_category().message(socket.LastError())
                                         : std::to_string(sent) + " of " + std::to_string(length) + " bytes sent";
        LogOnly(tag, "Send Discovery Packet Failed On " + i.name + ": " + why + "!");
    }
    if (sentOn.empty())
        return fail("Send Discovery Packet Failed!");
    ReportProgress(tag, "Sent Discovery Packet Ok!");
    LogOnly(tag, "Discovery Packet Sent On: " + sentNames);

    int found = 0;
    ScanCountdown = kScanCountdownTicks;
    const KnownMac known = [this](const std::string& mac) { return FindDeviceByMac(mac); };
    // One byte more than a datagram may fill, so that the text always ends in a NUL.
    char buffer[kDiscoveryReceiveSize + 1];
    while (!StopScan) {
        std::memset(buffer, 0, sizeof buffer);
        DatagramArrival arrival;
        const int received =
            socket.ReceiveFrom(buffer, static_cast<int>(kDiscoveryReceiveSize), nullptr, nullptr, &arrival);
        if (received < 0)
            continue;
        DeviceRecord record;
        // A clock heard on two interfaces answers twice with one MacAddr: the second is
        // dropped like any repeated MAC.
        if (!ParseDiscoveryResponse(buffer, static_cast<size_t>(received), known, record))
            continue;
        record.Interface = InterfaceOfAnswer(arrival.interfaceIndex, arrival.localAddress, sentOn);
        ++found;
        ScanCountdown = kScanCountdownTicks;
        AddDevice(std::move(record));
        std::lock_guard lock(figuresMutex_);
        figures_.lastAccepted = std::chrono::steady_clock::now();
    }
    {
        std::lock_guard lock(figuresMutex_);
        figures_.ended = std::chrono::steady_clock::now();
        figures_.found = found;
        figures_.receiveBufferBytes = receiveBuffer;
    }

    ReportProgress(tag, "Kill Discover Thread!");
    socket.Close();
    char text[64];
    std::snprintf(text, sizeof text, "Found %d Devices!", found);
    ReportProgress(tag, text);
    return kResultOk;
}

bool REReVurudovIva::FindDeviceByMac(const std::string& mac)
{
    std::lock_guard lock(deviceListMutex_);
    return deviceMacs_.count(mac) != 0;
}

void REReVurudovIva::AddDevice(DeviceRecord record)
{
    std::lock_guard lock(deviceListMutex_);
    deviceMacs_.insert(record.MacAddr);
    DeviceList.push_back(std::move(record));
}

void REReVurudovIva::ClearDeviceList()
{
    std::lock_guard lock(deviceListMutex_);
    DeviceList.clear();
    deviceMacs_.clear();
}

void REReVurudovIva::FillDeviceRows()
{
    if (!OnUiThread()) {
        PostToUi(this, [this] { FillDeviceRows(); });
        return;
    }
    list_->ResetContent();
    // Selecting each row as it is added relays out the whole list every time; with thousands
    // of rows the list selects only the last one, which is where auto-select ends anyway.
    const int threshold = list_->Threshold();
    const bool autoSelect = list_->AutoSelect();
    list_->SetLevel(threshold, false);
    {
        std::lock_guard lock(deviceListMutex_);
        // One row per record, always: row i shows record i.
        for (const DeviceRecord& r : DeviceList)
            list_->Printf(1, "%s", DeviceRowText(r).c_str());
    }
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
    {
        std::lock_guard lock(deviceListMutex_);
        if (static_cast<size_t>(selection) < DeviceList.size())
            record = DeviceList[static_cast<size_t>(selection)];
    }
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

std::vector<DeviceRecord> REReVurudovIva::DeviceListCopy() const
{
    std::lock_guard lock(deviceListMutex_);
    return DeviceList;
}

REReVurudovIva::ScanFigures REReVurudovIva::LastScanFigures() const
{
    std::lock_guard lock(figuresMutex_);
    return figures_;
}
