#include "app/Log.h"

#include "platform/widgets/DataExchange.h"
#include "platform/widgets/MessageBoxes.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

Log::Log(QWidget* parent) : CHListBox(parent), terminate([](int code) { std::_Exit(code); }) {}

Log::~Log() = default;

void Log::SetLevel(int level, bool autoSelect)
{
    threshold_ = std::min(level, kMaxThreshold);
    autoSelect_ = autoSelect;
}

int Log::Printf(int level, const char* format, ...)
{
    if (static_cast<unsigned>(level) < static_cast<unsigned>(threshold_))
        return 0;

    char buffer[kFormatBufferSize];
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    const int length = std::clamp(n, 0, static_cast<int>(kFormatBufferSize) - 1);
    buffer[length] = '\0';

    const int row = AddLines(std::string(buffer, static_cast<size_t>(length)));
    if (autoSelect_)
        SelectRow(row);

    if (level < 0) {
        if (boxes_ != nullptr)
            boxes_->Show(this, "Log:: Terminating at caller's request...", kApplicationCaption, MB_OK);
        if (terminate)
            terminate(level);
    }
    return length;
}
