// A QApplication for the whole test program of the widget tests.
#pragma once

#include "QtTestEnvironment.h"
