// Code stream: the code buffer, the signed code word and the coefficient stream.
#pragma once

#include <brenvik/codestream/code_buffer.h>
#include <brenvik/codestream/coefficient_stream.h>
