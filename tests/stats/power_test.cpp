#include "stats/power.h"
