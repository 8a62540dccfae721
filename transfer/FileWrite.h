#pragma once

#include <cstddef>

// Writes all of data to fd unless an error occurs (an interrupted write is resumed); the
// number of bytes written, which is less than length after an error.
size_t WriteAll(int fd, const char* data, size_t length);
