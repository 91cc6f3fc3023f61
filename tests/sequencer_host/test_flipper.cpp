#include "test_fixture.h"
