---@meta

const = {}

const.InvalidZ = 2147483647

const.MAX_SOUND_MOMENTS = 12

const.SetChangeHeightBrushModeLower = 2

const.SetChangeHeightBrushModeRaise = 1

const.SetChangeHeightBrushModeSet = 0

const.SoundMaxVolume = 100

const.TCFG_USE_VISIBLE_HEIGHTMAP = 1

const.ZOK_EDITOR = 1

const.asAll = -1

const.asAllPass = 15392

const.asBlockPass = 1024

const.asBuild = 4

const.asClearRoad = 8

const.asCollision = 2

const.asGate = 32

const.asHeight = 16

const.asRoad = 8192

const.asSail = 4096

const.asSelection = 256

const.asTerrain = 1

const.asWalk = 2048

const.cfBakeInGrass = 2

const.cfCodeRenderable = 256

const.cfHasBillboard = 4

const.cfLuaObject = 1

const.cfNoAmbientOcclusion = 8192

const.cfNoCulling = 16

const.cfNoHeightSurfs = 8

const.cfOutsider = 4096

const.cfOwned = 1024

const.cfPointLight = 512

const.cfShapeshifter = 64

const.cfSilent = 2048

const.cfTrail = 128

const.eDontCrossfade = 2

const.eIgnoreMask = 4

const.eIgnoreSyncState = 8

const.eKeepPhase = 16

const.eKeepSpeed = 32

const.eKeepWeight = 64

const.eReverse = 1

const.efBuilding = 256

const.efCollision = 1048576

const.efDestlock = 2048

const.efDontMakeTransparent = 65536

const.efDontSelectByChildren = 131072

const.efESO = 1024

const.efEditorSnappable = 32

const.efHasBillboard = 32768

const.efMapArea = 8192

const.efNoGeometricSurf = 4

const.efNoSurfaces = 16

const.efPlayerFlag0 = 16777216

const.efPlayerFlag1 = 33554432

const.efPlayerFlag2 = 67108864

const.efPlayerFlag3 = 134217728

const.efPlayerFlag4 = 268435456

const.efPlayerFlag5 = 536870912

const.efPlayerFlag6 = 1073741824

const.efPlayerFlag7 = -2147483648

const.efPlayerFlags = -16777216

const.efResting = 128

const.efSelectable = 262144

const.efTemplate = 524288

const.efUnderConstructionForbid = 4194304

const.efUnderConstructionRemove = 8388608

const.efUnit = 512

const.efVisible = 8

const.efVisibleAfterFCR = 2

const.efVisibleInRefl = 4096

const.efVisibleOnMinimap = 64

const.efWalkable = 16384

const.gofAlwaysRenderable = 8

const.gofAudible = 256

const.gofCDTChanged = 16777216

const.gofEditorCursorObj = 2

const.gofEditorSelection = 1

const.gofKeepRender = 16384

const.gofKeepRenderAnimated = 32768

const.gofLockedOrientation = 2097152

const.gofNoShadowCast = 512

const.gofOnGround = 2048

const.gofOnWater = 4096

const.gofPauseAnim = 131072

const.gofPermanent = 4

const.gofRealTimeAnim = 32

const.gofReceiveShadow = 64

const.gofRedColored = 128

const.gofStippleDraw = 4194304

const.gofSyncState = 1024

const.gofUserRadius = 262144

const.pfDestLocked = 3

const.pfFailed = 4

const.pfFinished = 2

const.pfInProgress = 1

const.pfNotStarted = 0

const.ptLineList = 1

const.ptLineStrip = 2

const.ptPointList = 6

const.ptTriFan = 5

const.ptTriList = 3

const.ptTriStrip = 4

const.sibmAdd = 1

const.sibmMul = 0

const.sibmPremul = 2

const.vk0 = 48

const.vk1 = 49

const.vk2 = 50

const.vk3 = 51

const.vk4 = 52

const.vk5 = 53

const.vk6 = 54

const.vk7 = 55

const.vk8 = 56

const.vk9 = 57

const.vkA = 65

const.vkAdd = 107

const.vkAlt = 18

const.vkB = 66

const.vkBackslash = 220

const.vkBackspace = 8

const.vkC = 67

const.vkCapital = 20

const.vkCapslock = 20

const.vkClear = 12

const.vkClosesq = 221

const.vkComma = 188

const.vkControl = 17

const.vkControlbreak = 3

const.vkD = 68

const.vkDecimal = 110

const.vkDelete = 46

const.vkDivide = 111

const.vkDot = 190

const.vkDown = 40

const.vkE = 69

const.vkEnd = 35

const.vkEnter = 13

const.vkEquals = 187

const.vkEsc = 27

const.vkExecute = 43

const.vkF = 70

const.vkF1 = 112

const.vkF10 = 121

const.vkF11 = 122

const.vkF12 = 123

const.vkF13 = 124

const.vkF14 = 125

const.vkF15 = 126

const.vkF16 = 127

const.vkF17 = 128

const.vkF18 = 129

const.vkF19 = 130

const.vkF2 = 113

const.vkF20 = 131

const.vkF21 = 132

const.vkF22 = 133

const.vkF23 = 134

const.vkF24 = 135

const.vkF3 = 114

const.vkF4 = 115

const.vkF5 = 116

const.vkF6 = 117

const.vkF7 = 118

const.vkF8 = 119

const.vkF9 = 120

const.vkG = 71

const.vkH = 72

const.vkHelp = 47

const.vkHome = 36

const.vkI = 73

const.vkInsert = 45

const.vkJ = 74

const.vkK = 75

const.vkL = 76

const.vkLalt = 164

const.vkLbutton = 1

const.vkLcontrol = 162

const.vkLctrl = 162

const.vkLeft = 37

const.vkLshift = 160

const.vkM = 77

const.vkMbutton = 4

const.vkMinus = 189

const.vkMultiply = 106

const.vkN = 78

const.vkNumlock = 144

const.vkNumpad0 = 96

const.vkNumpad1 = 97

const.vkNumpad2 = 98

const.vkNumpad3 = 99

const.vkNumpad4 = 100

const.vkNumpad5 = 101

const.vkNumpad6 = 102

const.vkNumpad7 = 103

const.vkNumpad8 = 104

const.vkNumpad9 = 105

const.vkNumpadenter = 108

const.vkO = 79

const.vkOpensq = 219

const.vkP = 80

const.vkPagedown = 34

const.vkPageup = 33

const.vkPause = 19

const.vkPlus = 187

const.vkQ = 81

const.vkQuote = 222

const.vkR = 82

const.vkRalt = 165

const.vkRbutton = 2

const.vkRcontrol = 163

const.vkRctrl = 163

const.vkReturn = 13

const.vkRight = 39

const.vkRshift = 161

const.vkS = 83

const.vkScroll = 145

const.vkSelect = 41

const.vkSemicolon = 186

const.vkSeparator = 108

const.vkShift = 16

const.vkSlash = 191

const.vkSnapshot = 44

const.vkSpace = 32

const.vkSubtract = 109

const.vkT = 84

const.vkTab = 9

const.vkTilde = 192

const.vkU = 85

const.vkUp = 38

const.vkV = 86

const.vkW = 87

const.vkX = 88

const.vkY = 89

const.vkZ = 90

const.vka = 65

const.vkb = 66

const.vkc = 67

const.vkd = 68

const.vke = 69

const.vkf = 70

const.vkg = 71

const.vkh = 72

const.vki = 73

const.vkj = 74

const.vkk = 75

const.vkl = 76

const.vkm = 77

const.vkn = 78

const.vko = 79

const.vkp = 80

const.vkq = 81

const.vkr = 82

const.vks = 83

const.vkt = 84

const.vku = 85

const.vkv = 86

const.vkw = 87

const.vkx = 88

const.vky = 89

const.vkz = 90
