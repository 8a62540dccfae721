#pragma once

#include <map>
#include <optional>
#include <string>

// The web configuration file (--web.config.file), in the exporters' common format:
//
//     tls_server_config:
//       cert_file: server.crt      # PEM; relative paths are the file's folder's
//       key_file: server.key
//       min_version: TLS12         # or TLS13; optional
//     basic_auth_users:
//       alice: $2y$10$...          # bcrypt hash of alice's password
//
// Any other key is an error, so that a setting this exporter does not apply is never
// silently ignored.
struct WebConfig {
    std::string certFile;  // empty: plain HTTP
    std::string keyFile;
    std::string minVersion;  // "", "TLS12" or "TLS13"
    std::map<std::string, std::string> users;  // user name -> bcrypt hash

    bool Tls() const { return !certFile.empty(); }
};

// Reads the file at path; nothing, with the reason in why, when it cannot be read or holds
// anything but the keys above (a hash that is no bcrypt hash included).
std::optional<WebConfig> ReadWebConfig(const std::string& path, std::string& why);
// The same from the text of a file; relative file names are taken from folder.
std::optional<WebConfig> ParseWebConfig(const std::string& text, const std::string& folder, std::string& why);

// Whether password matches a bcrypt hash (crypt(3) of libxcrypt, compared in constant time).
bool PasswordMatches(const std::string& password, const std::string& hash);
