// brenvik::io: reading and writing the picture files the engine codes (BMP
// and PNG), beside the engine and depending on it only for its types.
#pragma once

#include <brenvik/io/bmp_reader.h>
#include <brenvik/io/bmp_writer.h>
#include <brenvik/io/picture_file.h>
#include <brenvik/io/png_reader.h>
#include <brenvik/io/png_writer.h>
