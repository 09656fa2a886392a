#pragma once
#include "ZOK/app/appTop.h"
