// Anchor of the test-support library.
#include "TestEnv.h"
