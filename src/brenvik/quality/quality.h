// Quality measurement: PSNR, picture comparison and picture smoothing.
#pragma once
