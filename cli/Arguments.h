#pragma once

#include "client/ClockJobs.h"
#include "client/CommandCatalogue.h"
#include "protocol/ScanRange.h"

#include <optional>
#include <string>
#include <vector>

// The command line of qvclock: one command of the catalogue (or scan), its targets and its
// options.

enum class OutputFormat { Table, Json, Csv };

struct Invocation {
    CommandKind command = CommandKind::Scan;

    // Targets: MAC addresses, serial numbers, IP addresses or device-name globs; every clock a
    // scan finds; the targets of files; clocks known only by their address.
    std::vector<std::string> targets;
    bool all = false;
    std::vector<std::string> fromFiles;
    std::vector<std::string> addresses;
    std::vector<ScanRange> addressRanges;  // each address as a range of one, asked by unicast

    // The scan.
    std::vector<std::string> interfaces;  // empty: every interface that can broadcast
    int quietTicks = 100;                 // ticks of 10 ms without a new clock that end it
    std::vector<ScanRange> ranges;        // beyond the local segments
    int rate = 2000;                      // unicast Requests a second
    bool noBroadcast = false;
    bool force = false;                   // ranges above a /16 too

    // Output and behaviour.
    OutputFormat format = OutputFormat::Table;
    bool quiet = false;
    bool verbose = false;
    std::string logPath;
    bool dryRun = false;
    int parallel = JobRunner::kDefaultParallel;

    ClockSettingsChange change;  // set
    NetworkChange network;       // network
    std::string file;            // firmware image, configuration file to load
    std::string dir;             // dump: one file per clock
    std::string out;             // dump: one file
    std::string config;          // test: the standard configuration file
};

// The outcome of reading the command line.
struct ParsedArguments {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Error;
    Invocation invocation;
    std::string text;  // Help: the usage to print; Error: one line naming the argument and why
};

// Reads argv[1..].
ParsedArguments ParseArguments(const std::vector<std::string>& args);

// The usage of qvclock, or of one command.
std::string Usage();
std::string CommandUsage(CommandKind command);
const char* CommandName(CommandKind command);
