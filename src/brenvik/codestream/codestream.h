// Code stream: the code buffer, the signed code word and the coefficient stream.
#pragma once
