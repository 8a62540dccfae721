/*
 * Loads and saves the scan ranges and the rate through QSettings, using the program's name as both
 * organization and application. Ranges are kept as a string list and the rate as a number. Loading
 * drops a range that does not parse and keeps its reason when asked, and it replaces an unusable
 * rate with the default.
 */
#include "client/ScanSettings.h"

#include "protocol/Settings.h"

#include <QSettings>
#include <QStringList>

namespace {

constexpr const char* kRangesKey = "scan/ranges";
constexpr const char* kRateKey = "scan/rate";

}  // namespace

ScanSettings LoadScanSettings(std::vector<std::string>* unreadable)
{
    const QSettings kept(QString::fromLatin1(kProgramFileName), QString::fromLatin1(kProgramFileName));
    ScanSettings settings;
    for (const QString& text : kept.value(QString::fromLatin1(kRangesKey)).toStringList()) {
        std::string why;
        // The user confirmed a large range when adding it.
        if (std::optional<ScanRange> range = ParseScanRangeSetting(text.toStdString(), true, why))
            settings.ranges.push_back(std::move(*range));
        else if (unreadable)
            unreadable->push_back(why);
    }
    bool number = false;
    const int rate = kept.value(QString::fromLatin1(kRateKey), kDefaultScanRate).toInt(&number);
    // A rate of 0, one above kMaxScanRate, or text that is not a number gives kDefaultScanRate.
    settings.rate = number && rate >= 1 && rate <= kMaxScanRate ? rate : kDefaultScanRate;
    return settings;
}

bool SaveScanSettings(const ScanSettings& settings)
{
    QSettings kept(QString::fromLatin1(kProgramFileName), QString::fromLatin1(kProgramFileName));
    QStringList ranges;
    for (const ScanRange& range : settings.ranges)
        ranges.push_back(QString::fromStdString(ScanRangeSetting(range)));
    kept.setValue(QString::fromLatin1(kRangesKey), ranges);
    kept.setValue(QString::fromLatin1(kRateKey), settings.rate);
    // sync writes the file before the status is read, so a failed write shows as an error.
    kept.sync();
    return kept.status() == QSettings::NoError;
}
