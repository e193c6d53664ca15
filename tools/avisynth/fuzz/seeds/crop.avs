c = BlankClip(width=320, height=240)
c.Crop(8, 4, -8, -4).Crop(2, 2, 100, 50)
