#include "stats/apply.h"
