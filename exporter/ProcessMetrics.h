#pragma once

#include <prometheus/metric_family.h>

#include <vector>

// The process's own metrics, as every exporter serves them: CPU time, memory, file
// descriptors and start time, read from /proc/self.
std::vector<prometheus::MetricFamily> ProcessFamilies();
