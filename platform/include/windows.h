// The system interface used by the program: windows and messages, drawing,
// resources, dialogs and processes.
#pragma once

#include "win/types.h"
#include "win/user.h"
#include "win/gdi.h"
#include "win/resources.h"
#include "win/dialogs.h"
#include "win/kernel.h"
