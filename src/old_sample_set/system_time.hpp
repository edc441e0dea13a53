#pragma once
// SystemTime: the stages of a run on the cloud solving service.
#include "old_sample_set/time_record.hpp"
