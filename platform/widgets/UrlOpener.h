#pragma once

#include <string>

// Opens a web address with the desktop's default handler ("open" verb).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void Open(const std::string& url) = 0;
};

class DesktopUrlOpener final : public UrlOpener {
public:
    void Open(const std::string& url) override;  // QDesktopServices::openUrl, result ignored
};
