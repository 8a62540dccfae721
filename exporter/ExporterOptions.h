#pragma once

#include "exporter/AllowList.h"
#include "protocol/ScanRange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// qvclock-exporter's command line, in the exporters' style: --name=value or --name value.

// The port the exporter listens on unless told otherwise.
inline constexpr uint16_t kDefaultExporterPort = 9786;

enum class LogLevel { Debug, Info, Warn, Error };
enum class LogFormat { Logfmt, Json };

struct ExporterOptions {
    std::string listenHost;  // empty: every address
    uint16_t listenPort = kDefaultExporterPort;
    std::string webConfigFile;
    LogLevel logLevel = LogLevel::Info;
    LogFormat logFormat = LogFormat::Logfmt;
    bool configCheck = false;
    // Seconds taken off the scrape's time-out for a probe's own reply.
    double timeoutOffset = 0.5;
    // Networks /probe may ask besides the scan ranges; empty: this host's own networks.
    std::vector<Cidr> probeAllow;
    int probeParallel = 64;  // probes that talk to their clocks at once
    // Seconds between the starts of site scan rounds; 0: no site scan (only /probe).
    double scanInterval = 60;
    int scanParallel = 8;        // status reads at once in a round
    double scanForget = 3600;    // seconds a missing clock stays as qvclock_up 0
    std::vector<ScanRange> ranges;        // --scan.range and --scan.directed
    std::vector<std::string> interfaces;  // --scan.interface; empty: every one that can broadcast
    int scanRate = kDefaultScanRate;
    bool scanBroadcast = true;
    int maxConnections = 4096;  // HTTP connections held at once
};

struct ParsedExporterArguments {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    ExporterOptions options;
    std::string text;  // Help: the usage; Error: the reason
};

ParsedExporterArguments ParseExporterArguments(const std::vector<std::string>& args);

// A duration as the exporters write it ("60s", "1m30s", "1h", "500ms"; a bare number is
// seconds): seconds, or nothing when it is none.
std::optional<double> ParseDuration(std::string_view text);

// "qvclock-exporter 1.2.3.21"
std::string ExporterVersionLine();
// The usage text of --help.
std::string ExporterUsage();
