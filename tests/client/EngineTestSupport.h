#pragma once

// What the engine tests share: a report sink that records every report, and a ticker that
// stands in for a front end's 10 ms timer.

#include "client/EngineReports.h"
#include "client/TickLoop.h"
#include "tests/support/CoreTestMain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Every report of an engine, in order; boxes answered from a queue (IDOK when empty).
class RecordingReports final : public EngineReports {
public:
    struct Report {
        std::string kind;  // "status", "progress", "log", "box", "socket"
        std::string tag;
        std::string text;
        std::string caption;
        unsigned flags = 0;
        int32_t code = 0;
    };

    void Status(const std::string& tag, const std::string& text) override { reports.push_back({"status", tag, text, {}, 0, 0}); }
    void Progress(const std::string& tag, const std::string& text) override
    {
        reports.push_back({"progress", tag, text, {}, 0, 0});
    }
    void Log(const std::string& tag, const std::string& text) override { reports.push_back({"log", tag, text, {}, 0, 0}); }
    int Box(const std::string& tag, const std::string& text, const std::string& caption, unsigned flags) override
    {
        reports.push_back({"box", tag, text, caption, flags, 0});
        if (answers.empty())
            return IDOK;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    int SocketErrorBox(const std::string& tag, const std::string& text, const std::string& caption,
                       int32_t code) override
    {
        reports.push_back({"socket", tag, text, caption, 0, code});
        return IDOK;
    }
    void Transfer(size_t done, size_t total) override { transfers.emplace_back(done, total); }

    // The texts of one kind, in order.
    std::vector<std::string> Texts(const std::string& kind) const
    {
        std::vector<std::string> texts;
        for (const Report& r : reports) {
            if (r.kind == kind)
                texts.push_back(r.text);
        }
        return texts;
    }
    bool Has(const std::string& kind, const std::string& text) const
    {
        const std::vector<std::string> texts = Texts(kind);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    std::vector<Report> reports;
    std::deque<int> answers;
    std::vector<std::pair<size_t, size_t>> transfers;
};

// Calls tick every 10 ms of the event loop while it lives, as an engine's owner would.
class Ticker final {
public:
    explicit Ticker(std::function<void()> tick) : ticks_(std::move(tick)) { ticks_.Start(); }

private:
    TickLoop ticks_;
};
