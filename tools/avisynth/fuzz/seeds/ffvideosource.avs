v = FFVideoSource("clip.y4m", width=32, height=24, resizer="LANCZOS", fpsnum=50, fpsden=1)
v.Trim(1, 0)
