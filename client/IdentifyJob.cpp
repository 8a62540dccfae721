/*
 * A ClockJob that sends nothing and succeeds as soon as it begins. It reports only what the
 * discovery answer put in the DeviceRecord: extra fields as JSON, and a text row in Header's
 * twelve columns.
 */
#include "client/IdentifyJob.h"

#include "protocol/ChangePacket.h"

#include <QString>

namespace {

QString Latin1(const std::string& bytes)
{
    // fromLatin1 maps each byte to one character and takes the explicit length, so any byte string
    // converts whole.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

IdentifyJob::IdentifyJob(CoreServices services, const DeviceRecord& device, EngineReports* log)
    : ClockJob(services, device, log)
{
}

QJsonObject IdentifyJob::Result() const
{
    // The fields of the answer that every line about a clock does not carry already.
    QJsonObject o;
    o["product"] = Latin1(device_.ProductName);
    o["mask"] = Latin1(device_.SubnetMask);
    o["gateway"] = Latin1(device_.Gateway);
    o["dns1"] = Latin1(device_.DNS1);
    o["dns2"] = Latin1(device_.DNS2);
    o["host_name"] = Latin1(device_.DNSHostName);
    o["announce"] = Latin1(device_.Announce);
    return o;
}

std::vector<std::string> IdentifyJob::Header()
{
    return {"IP", "MAC", "SERIAL", "NAME", "FIRMWARE", "DHCP", "MASK", "GATEWAY", "DNS1", "DNS2", "PORT", "INTERFACE"};
}

JobText IdentifyJob::Text() const
{
    const DeviceRecord& d = device_;
    // The last column shows the interface, or the scan range when the clock was found beyond the
    // local segments and so has none.
    return {{d.IPAddr, d.MacAddr, d.SerialNum, d.DevName, d.FirmWareVer, d.DHCP, d.SubnetMask, d.Gateway, d.DNS1,
             d.DNS2, CommandPortText(d.CMDPort), d.Interface.empty() ? d.Range : d.Interface},
            {}};
}
