// Transform design tools.
#pragma once
