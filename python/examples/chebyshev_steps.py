# Codes a photo with the chebyshev transform at three quantizer steps, prints
# bits per pixel and PSNR, and draws the rate-distortion curve. From the
# project root: PYTHONPATH=build/release/python /usr/bin/python3 python/examples/chebyshev_steps.py

import matplotlib.pyplot as plt

import brenvik

picture = brenvik.read("../shared/corpus/photos/kodim05.bmp")
height, width, _ = picture.shape
pixels = width * height
print("step  code bpp  zstd bpp  PSNR Y  PSNR Cb  PSNR Cr")
rates, qualities = [], []
for step in (1, 4, 16):
    code = brenvik.encode(picture, transform="chebyshev", step=step)
    decoded = brenvik.decode(code, width, height, transform="chebyshev", step=step)
    y, cb, cr = brenvik.psnr(picture, decoded)
    packed = brenvik.encode(picture, transform="chebyshev", step=step, zstd=19)
    rates.append(8 * len(packed) / pixels)
    qualities.append(float(y))
    print(f"{step:4}  {8 * len(code) / pixels:8.3f}  {rates[-1]:8.3f}  {y:6.2f}  {cb:7.2f}  {cr:7.2f}")

plt.figure(figsize=(6, 4))
plt.plot(rates, qualities, "o-", label="chebyshev, steps 1, 4, 16")
plt.xlabel("bits per pixel (code stream after zstd -19)")
plt.ylabel("PSNR Y (dB)")
plt.title("kodim05")
plt.grid(True)
plt.legend()
plt.savefig("kodim05-chebyshev.png", dpi=100, bbox_inches="tight")
