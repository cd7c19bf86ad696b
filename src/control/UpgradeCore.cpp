#include "control/UpgradeCore.h"
