a = BlankClip(length=3, color_yuv=$102030)
b = BlankClip(a, length=4)
(a + b ++ a).Trim(1, -3).Trim(0, length=2).Trim(1, end=1)
