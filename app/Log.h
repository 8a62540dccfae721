#pragma once

#include "app/CHListBox.h"

#include <functional>

class MessageBoxes;

// A CHListBox that formats rows printf-style and shows only rows at or above a level.
class Log final : public CHListBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Log)

public:
    static constexpr int kMaxThreshold = 10;
    static constexpr size_t kFormatBufferSize = 256;  // at most 255 characters per call

    explicit Log(QWidget* parent = nullptr);
    ~Log() override;

    void SetLevel(int level, bool autoSelect);
    // Formats and adds the rows when level (as unsigned) reaches Threshold; returns the
    // number of characters formatted (cut to 255), 0 when below the threshold. A negative
    // level ends the program with that exit code after a box.
    int Printf(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    int Threshold() const { return threshold_; }
    bool AutoSelect() const { return autoSelect_; }

    // Shows the termination box; unset, no box is shown.
    void SetBoxes(MessageBoxes* boxes) { boxes_ = boxes; }
    // Ends the program; tests replace it to observe a termination.
    std::function<void(int exitCode)> terminate;

private:
    int threshold_ = 1;
    bool autoSelect_ = false;
    MessageBoxes* boxes_ = nullptr;
};
