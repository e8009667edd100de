#pragma once
// The guard's target rule over values (the static reading of the source
// lives in analysis/).
#include "vm/value_targets.h"
