// The artwork bound into the programs, as Qt resources under ":/art/".
//
// Names (resource path = ":/art/" + name):
//   pozadi.bmp                      backdrop tile, 35 x 35, 8 bits
//   roh_LH.bmp roh_PH.bmp roh_LD.bmp roh_PD.bmp   corners (navy RGB(0,0,128) where transparent)
//   cursors/<name>.png              sipka1 sipka2 ruka1 ruka2 ruka3 hodiny1 pastelka mluveni, 32 x 32 with
//                                   alpha; hot spot in the PNG texts "HotspotX"/"HotspotY" and in
//                                   cursors/cursors.txt (lines "name x y")
//   <program>/<form>/<component>.bmp  form pictures: waiting pictures, button strips (360 x 54, 8 bits,
//                                   five 72 x 54 states, key colour RGB(255,0,255) incl. each state's
//                                   bottom-left pixel), counters and clocks, the colouring brush strip
//   e.g. kelvo/form_rozdily/btn_obraz3.bmp, tumbel/form_tata/na_rty.bmp, vrenko/form_about/btn_konec.bmp
#pragma once

// Registers the resources; call once in main() (and in tests) before anything loads ":/art/...".
void qzInitArtwork();
