#include "DataSocket.h"
