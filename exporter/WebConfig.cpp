/*
 * Loads and checks the web configuration. ReadWebConfig reads the file whole and passes its text
 * and folder to ParseWebConfig, which walks the top-level keys and hands each section to ReadTls
 * or ReadUsers. All of them fill the one WebConfig and stop at the first bad or unknown key, with
 * the reason in why. PasswordMatches checks a password against a stored hash with crypt_r.
 */
#include "exporter/WebConfig.h"

#include <crypt.h>
#include <yaml-cpp/yaml.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// Only the shape is checked: the length, the prefix and the '$' after the cost. The cost digits
// and the salt characters are not looked at.
bool IsBcryptHash(const std::string& hash)
{
    // $2a$, $2b$ or $2y$, a two-digit cost, '$' and 53 characters of salt and hash.
    return hash.size() == 60 && hash[0] == '$' && hash[1] == '2'
           && (hash[2] == 'a' || hash[2] == 'b' || hash[2] == 'y') && hash[3] == '$' && hash[6] == '$';
}

std::string Resolved(const std::string& file, const std::string& folder)
{
    // Absolute and empty names stay as given. Example: "server.crt" with folder "/etc/x" becomes
    // "/etc/x/server.crt".
    if (file.empty() || file[0] == '/' || folder.empty())
        return file;
    return folder + "/" + file;
}

bool ReadTls(const YAML::Node& node, const std::string& folder, WebConfig& config, std::string& why)
{
    if (!node.IsMap()) {
        why = "tls_server_config: not a mapping";
        return false;
    }
    for (const auto& entry : node) {
        const std::string key = entry.first.as<std::string>();
        if (!entry.second.IsScalar()) {
            why = "tls_server_config." + key + ": not a single value";
            return false;
        }
        const std::string value = entry.second.as<std::string>();
        if (key == "cert_file") {
            config.certFile = Resolved(value, folder);
        } else if (key == "key_file") {
            config.keyFile = Resolved(value, folder);
        } else if (key == "min_version") {
            if (value != "TLS12" && value != "TLS13") {
                why = "tls_server_config.min_version: \"" + value + "\" is not TLS12 or TLS13";
                return false;
            }
            config.minVersion = value;
        } else {
            why = "tls_server_config." + key + ": not supported by this exporter";
            return false;
        }
    }
    // Both files are required, so a section holding only min_version, or only one of the two
    // files, is refused.
    if (config.certFile.empty() != config.keyFile.empty() || config.certFile.empty()) {
        why = "tls_server_config: both cert_file and key_file are needed";
        return false;
    }
    return true;
}

bool ReadUsers(const YAML::Node& node, WebConfig& config, std::string& why)
{
    if (!node.IsMap()) {
        why = "basic_auth_users: not a mapping of user names to bcrypt hashes";
        return false;
    }
    for (const auto& entry : node) {
        const std::string user = entry.first.as<std::string>();
        if (!entry.second.IsScalar() || !IsBcryptHash(entry.second.as<std::string>())) {
            why = "basic_auth_users." + user + ": not a bcrypt hash ($2y$...)";
            return false;
        }
        // In HTTP basic authentication the first ':' of user:password ends the user name, so a
        // name holding one could never match.
        if (user.find(':') != std::string::npos) {
            why = "basic_auth_users: the user name \"" + user + "\" holds a ':'";
            return false;
        }
        config.users[user] = entry.second.as<std::string>();
    }
    return true;
}

}  // namespace

std::optional<WebConfig> ParseWebConfig(const std::string& text, const std::string& folder, std::string& why)
{
    WebConfig config;
    try {
        const YAML::Node root = YAML::Load(text);
        // An empty file gives the defaults: plain HTTP and no users.
        if (root.IsNull())
            return config;
        if (!root.IsMap()) {
            why = "not a mapping of settings";
            return std::nullopt;
        }
        for (const auto& entry : root) {
            const std::string key = entry.first.as<std::string>();
            if (key == "tls_server_config") {
                if (!ReadTls(entry.second, folder, config, why))
                    return std::nullopt;
            } else if (key == "basic_auth_users") {
                if (!ReadUsers(entry.second, config, why))
                    return std::nullopt;
            } else {
                why = key + ": not supported by this exporter";
                return std::nullopt;
            }
        }
    } catch (const YAML::Exception& e) {
        // Parse errors and failed conversions end here, such as a key that is not a scalar.
        why = e.what();
        return std::nullopt;
    }
    return config;
}

std::optional<WebConfig> ReadWebConfig(const std::string& path, std::string& why)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (!in || !(text << in.rdbuf())) {
        why = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const size_t slash = path.rfind('/');
    // A path with no slash takes "." as its folder.
    std::optional<WebConfig> config = ParseWebConfig(text.str(), slash == std::string::npos ? "." : path.substr(0, slash), why);
    if (!config)
        why = path + ": " + why;
    return config;
}

bool PasswordMatches(const std::string& password, const std::string& hash)
{
    // An embedded NUL would cut the C string that crypt_r sees, so only the part before it would
    // be checked.
    if (!IsBcryptHash(hash) || password.find('\0') != std::string::npos)
        return false;
    // It is value-initialised, so the structure starts zeroed as crypt_r requires. It is large,
    // which is why it lives on the heap.
    const auto data = std::make_unique<crypt_data>();
    const char* result = crypt_r(password.c_str(), hash.c_str(), data.get());
    if (result == nullptr || std::strlen(result) != hash.size())
        return false;
    // OR-ing every byte difference over all 60 characters keeps the time the same wherever the
    // first mismatch falls.
    unsigned char differ = 0;
    for (size_t i = 0; i < hash.size(); ++i)
        differ |= static_cast<unsigned char>(result[i] ^ hash[i]);
    return differ == 0;
}
