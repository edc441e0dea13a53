#pragma once
// SolvingTime: the solver's own stages (preprocess, solve, postprocess).
#include "old_sample_set/time_record.hpp"
