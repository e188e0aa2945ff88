// The platform layer of the file tools, one header for each idea: errors
// and their texts, text conversion, secrets in memory, files and streams,
// and the replacing file. Include the one a file needs; this header brings
// them all.
#pragma once

#include "tools/Errors.h"
#include "tools/Files.h"
#include "tools/ReplacingFile.h"
#include "tools/Secret.h"
#include "tools/Text.h"
