#include "web_templates.h"
