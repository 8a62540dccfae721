#pragma once

#include "protocol/SitePolicy.h"

#include <cstddef>
#include <string>
#include <string_view>

// Site policy files: YAML a technician writes by hand, read into a SitePolicy.
//
//   zone: UTC-05:00                           # or host (the PC's), as qvclock set --zone reads it
//   dst: M3.2.0/02:00:00,M11.1.0/02:00:00     # or host, or off
//   dst-shift: "01:00"                        # only beside dst rules
//   ntp: on                                   # on or off
//   ntp-server: 10.77.0.1
//   ntp-interval: 24                          # hours, 1-99
//   format: 24                                # 12 or 24
//   colon: flash                              # on, flash or off
//   intensity: auto                           # auto, dim or 1-15
//   firmware: {minimum: "2.14", image: DURiDav.Hex}
//   groups:                                   # the first that names a clock wins
//     - name: "Gym*"                          # name (glob), mac, range: one or a list each
//       intensity: 15                         # the group's values replace the site's
//
// Every field is optional. An image path is taken from the policy file's folder unless it is
// absolute, and the image is checked whole when the policy is read.

// The name a site's policy file has.
inline constexpr const char* kSitePolicyFileName = "site-policy.yml";
// Most bytes a policy file may hold.
inline constexpr size_t kMaxSitePolicyBytes = 1024 * 1024;

// Reads a policy from text. sourceName names it in errors; folder is where relative image
// paths start ("" for the working directory). False with error set, and policy untouched, when
// the text is no policy: "NAME:LINE:COLUMN: what is wrong" (line and column 1-based), for a
// YAML syntax error, an unknown or repeated field, a value a field does not take (a bad zone,
// rule, server, number or name), a group that names no clock, or an image that fails its check.
bool ParseSitePolicy(std::string_view text, const std::string& sourceName, const std::string& folder,
                     SitePolicy& policy, std::string& error);

// Reads the policy file at path (a regular file of at most kMaxSitePolicyBytes) as
// ParseSitePolicy does, relative images from the file's folder. False with error set
// ("PATH: No such file or directory", or a fault of its text as above).
bool ReadSitePolicyFile(const std::string& path, SitePolicy& policy, std::string& error);
