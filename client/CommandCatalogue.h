#pragma once

#include "client/ClockJobs.h"
#include "platform/core/CoreServices.h"
#include "protocol/DeviceRecord.h"
#include "protocol/Types.h"
#include "transfer/FirmwareBatch.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The clock commands, each once: its name and help, what it needs, how it makes one clock's
// job, what its dry run would send and how its result shows. Every front end reads this table
// instead of spelling the commands out: the command line's parsing, help, dry run and output,
// and the fleet view's actions.

// The commands. Scan is the command line's own listing of the scan, which every other
// command runs first: it makes no job and has no entry.
enum class CommandKind { Scan, Status, Set, Network, Reboot, Firmware, Dump, Load, Test, Identify };

// A file a command reads or writes, read and checked once before any clock is asked.
enum class CommandFile {
    None,
    FirmwareImage,          // an Intel HEX image, checked whole (the last argument)
    Configuration,          // a configuration file to load (the last argument)
    StandardConfiguration,  // the manufacturing test's standard configuration (--config)
    Dumps,                  // written: a folder of one file per clock (--dir), or one file (--out)
};

struct CommandNeeds {
    CommandFile file = CommandFile::None;
    bool changesClock = false;
    bool clockSettings = false;    // takes the settings a ClockCommand changes (and the PC's zone)
    bool networkSettings = false;  // takes a clock's new network settings (--ip is the new address)
    bool dryRun = false;           // has a dry run
    bool dryRunAsksClock = false;  // its dry run runs the jobs, which read each clock and send nothing
    bool oneClock = false;         // works on one clock at a time
    bool ownLines = false;         // its jobs print lines of their own as they run (no progress lines)
    bool readsStatus = false;      // its jobs' StatusRead() gives what they read
};

// What `network` changes; what is not given stays the clock's own.
struct NetworkChange {
    std::optional<std::string> ip, mask, gateway;
    bool dhcp = false;
    std::optional<std::string> dns1, dns2, name, port, announce;
};

// What a front end gathered for a command: its options and files.
struct CommandRequest {
    ClockSettingsChange change;            // clockSettings
    std::optional<TimeZoneRecord> hostZone;  // clockSettings: the PC's zone; unset: read from the host
    NetworkChange network;                 // networkSettings
    std::string file;                      // the image, the configuration to load, the standard configuration
    std::string dir;                       // Dumps: the folder
    std::string out;                       // Dumps: the one clock's file
    bool dryRun = false;
};

struct CommandEntry;

// A command ready to make its jobs: the request with what every clock's job shares, read and
// checked once.
struct PreparedCommand {
    const CommandEntry* entry = nullptr;
    CommandRequest request;
    TimeZoneRecord hostZone;         // clockSettings
    std::shared_ptr<const FirmwareImage> image;  // FirmwareImage: the checked image, read once
    std::string configurationBody;   // Configuration: what a LoadConfiguration carries of it
};

// Why a command's file was refused: "PATH: REASON".
struct CommandFileRefusal {
    std::string path;
    std::string reason;
    bool folder = false;  // path is the dump folder (--dir)
};

// One clock's job, as a command makes it.
struct JobTarget {
    CoreServices services;
    DeviceRecord record;
    std::string file;          // Dumps: this clock's file
    EngineReports* log = nullptr;  // where the job's reports go (may be null)
};

struct CommandEntry {
    CommandKind kind;
    const char* name;
    const char* summary;      // one line
    const char* synopsis;     // its command line after "qvclock ", lines after the first indented
    const char* description;  // what it does, a paragraph of lines
    const char* options;      // lines of "  --option ARG   what it does"
    CommandNeeds needs;
    // The clock's job; null with why when the request cannot be carried out on this clock.
    std::unique_ptr<ClockJob> (*makeJob)(const PreparedCommand& command, const JobTarget& target, std::string& why);
    // The dry run of a command whose dry run asks no clock: what would be sent to the clock;
    // nullopt with why when the request cannot be carried out on it.
    std::optional<std::string> (*wouldSend)(const PreparedCommand& command, const DeviceRecord& record,
                                            std::string& why);
    // The header of the table of its jobs' rows (JobText::row).
    std::vector<std::string> (*textHeader)();
};

// Every command with an entry, in the order the help lists them.
const std::vector<CommandEntry>& CommandCatalogue();
// The entry named `name`; null when none.
const CommandEntry* FindCommand(std::string_view name);
// The entry of a command (Scan has none: null).
const CommandEntry* EntryOf(CommandKind kind);

// Reads and checks what the command needs once, before any clock is asked: false with why.
bool PrepareCommand(const CommandEntry& entry, const CommandRequest& request, CoreServices services,
                    PreparedCommand& prepared, CommandFileRefusal& refusal);
// Whether the prepared command takes one clock only.
bool TakesOneClock(const PreparedCommand& command);
// The jobs for clocks, one each in their order, job i reporting to logOf(i); empty with why
// when the request cannot be carried out on one of them (nothing is then made).
std::vector<std::unique_ptr<ClockJob>> MakeJobs(const PreparedCommand& command, CoreServices services,
                                                const std::vector<DeviceRecord>& clocks,
                                                const std::function<EngineReports*(size_t index)>& logOf,
                                                std::string& why);
