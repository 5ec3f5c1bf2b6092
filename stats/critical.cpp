#include "stats/critical.h"
