ColorBars().AssumeFPS("ntsc_film").AssumeFPS(29.97).AssumeFPS(BlankClip())
return last.AssumeFPS(50, 2)
