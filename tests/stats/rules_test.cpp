#include "stats/rules.h"
