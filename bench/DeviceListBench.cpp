// The device list at scale, without a network: N discovery Responses are read into the
// DeviceList as the scan worker reads them (each MAC looked up, then the record appended),
// then the rows are filled and the list laid out. Prints the time of each step.
//   device_list_bench [N...]      default 1000 4000 16000 35000
#include "app/Log.h"
#include "app/REReVurudovIva.h"
#include "bench/BenchSupport.h"
#include "platform/widgets/Services.h"
#include "protocol/Discovery.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string Response(int i)
{
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:00:00:%02X:%02X:%02X", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
    const std::string n = std::to_string(i);
    return "<XML>\n<PacketType>Response</PacketType>\n<ProductName>ZEVuzUradaz</ProductName>\n"
           "<ProductType>ZIZIZAduza</ProductType>\n<MacAddr>" + std::string(mac) + "</MacAddr>\n<SerialNum>QV"
           + n + "</SerialNum>\n<FirmWareVer>2.14</FirmWareVer>\n<IPAddr>10.77." + std::to_string(i / 250) + "."
           + std::to_string(i % 250 + 1) + "</IPAddr>\n<DevName>Clock " + n
           + "</DevName>\n<DHCP>Disable</DHCP>\n<SubnetMask>255.255.0.0</SubnetMask>\n<Gateway>10.77.0.1</Gateway>\n"
             "</XML>\n";
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {1000, 4000, 16000, 35000};
    OffscreenByDefault();
    QApplication application(argc, argv);

    const ScratchDirectory directory;
    if (!directory.Entered())
        return 1;
    bool whole = true;
    for (const int n : counts) {
        std::vector<std::string> datagrams;
        datagrams.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            datagrams.push_back(Response(i));

        REReVurudovIva window(SystemServices());
        window.show();
        QCoreApplication::processEvents();
        // The MACs seen, as the scan engine keeps them.
        std::unordered_set<std::string> macs;
        const KnownMac known = [&macs](const std::string& mac) { return macs.count(mac) != 0; };

        const auto collectStart = Clock::now();
        for (const std::string& d : datagrams) {
            DeviceRecord record;
            if (ParseDiscoveryResponse(d.data(), d.size(), known, record)) {
                macs.insert(record.MacAddr);
                window.AddDevice(std::move(record));
            }
        }
        const auto fillStart = Clock::now();
        window.FillDeviceRows();
        const auto filled = Clock::now();
        QCoreApplication::processEvents();  // the delayed layout of the rows
        const auto laidOut = Clock::now();

        const int rows = window.DeviceListBox().count();
        whole = whole && rows == n;
        std::printf("%6d records: read %7.1f ms (%5.2f us each); rows filled %7.1f ms (%5.2f us each), "
                    "laid out %6.1f ms; %d rows\n",
                    n, Ms(fillStart - collectStart), Ms(fillStart - collectStart) * 1000 / n, Ms(filled - fillStart),
                    Ms(filled - fillStart) * 1000 / n, Ms(laidOut - filled), rows);
        std::fflush(stdout);
    }
    return whole ? 0 : 1;
}
