; The reference board's firmware (docs/board.md): one ROM image with method 1's
; receiver, the loader of methods 2 to 4 and the register monitor sfrdemo talks to.
; For sdas8051 (Debian's sdcc); the build assembles it into board.ihx and board.bin.
;
; The board: an 8052 at 11.0592 MHz, this EPROM seen as code 0000h-7FFFh while MAP
; (P3.4) is high, as after every reset; 64 KB of RAM as data memory, as code
; 8000h-FFFFh always and as code 0000h-7FFFh too once MAP is low. DTR reaches P3.3
; through the level shifter (low while DTR is on), RTS holds RST high.
;
; All polled: no interrupt is enabled, so the vectors of a downloaded program are its
; own (code 0003h... in RAM once it runs).

        .area CODE (ABS)

; Pins
DTR_IN  = 0xB3          ; P3.3: low while the PC's DTR is on
MAP     = 0xB4          ; P3.4: high = EPROM at code 0000h-7FFFh, low = RAM there

; The download record in internal RAM (kept across a reset; boardsim reads it)
KIND    = 0x30          ; 0 none, 1 received (method 1, sendfile), 2 loaded (60h)
LOADH   = 0x31          ; where the first byte went
LOADL   = 0x32
COUNTH  = 0x33          ; bytes received (saturates at FFFFh)
COUNTL  = 0x34
STARTH  = 0x35          ; where the program was started
STARTL  = 0x36
POKES   = 0x37          ; 62h pokes
MARK0   = 0x38          ; A5h 5Ah: a received image waits to be started at the next boot
MARK1   = 0x39

REPLY   = 0x06          ; the loader's "ready for the next byte"
TOP     = 0x3F          ; the last 256 bytes of each 16 KB quarter are the firmware's
SFRJMP  = 0xFFE0        ; RAM (code and data): the monitor's register access
STUB    = 0xFFF0        ; RAM: the jump into a downloaded program

        .org 0x0000
        ljmp boot

        .org 0x0040
boot:   mov sp,#0x07            ; the stack of a chip after reset: the monitor shows SP 07h
        mov psw,#0
        mov ie,#0
        setb MAP
        mov tmod,#0x20          ; timer 1: 8-bit reload, 9600 baud (FDh at 11.0592 MHz)
        mov th1,#0xfd
        mov tl1,#0xfd
        mov tcon,#0x40
        mov scon,#0x50          ; mode 1, receiver on (8N2 from the PC reads as 8N1)
        jnb DTR_IN,receive      ; DTR on at reset: a byte stream comes (method 1)
        mov a,MARK0             ; DTR off: the stream received before runs now
        cjne a,#0xa5,command
        mov a,MARK1
        cjne a,#0x5a,command
        mov MARK0,#0
        mov MARK1,#0
        mov r2,LOADH
        mov r3,LOADL
        ljmp start

; ---- method 1 and sendfile: every byte stored from 0000h on -------------------------
receive:
        clr a
        mov MARK0,a
        mov MARK1,a
        mov LOADH,a
        mov LOADL,a
        mov COUNTH,a
        mov COUNTL,a
        mov STARTH,a
        mov STARTL,a
        mov POKES,a
        mov KIND,#1
        mov dptr,#0
rx:     acall getc
        acall store
        acall advance
        acall count
        mov MARK0,#0xa5         ; started at the boot after the framing
        mov MARK1,#0x5a
        sjmp rx

; ---- the command loop: loader (60h) and monitor (01h, 02h) --------------------------
command:
        acall getc
cmd1:   cjne a,#0x60,cmd2
        sjmp load
cmd2:   cjne a,#0x01,cmd3
        acall getc              ; 01h register value: write, no answer
        mov r5,a
        acall getc
        mov r4,a
        mov dptr,#SFRJMP        ; mov direct,a ; ljmp command
        mov a,#0xf5
        acall sfrop
        mov a,r4
        ljmp SFRJMP
cmd3:   cjne a,#0x02,command    ; anything else is no command
        acall getc              ; 02h register: its value back
        mov r5,a
        mov dptr,#SFRJMP        ; mov a,direct ; ljmp answer
        mov a,#0xe5
        acall sfrop_answer
        ljmp SFRJMP
answer: acall putc
        sjmp command

; Writes "op r5 ; ljmp command" to DPTR.
sfrop:  movx @dptr,a
        inc dptr
        mov a,r5
        movx @dptr,a
        inc dptr
        mov a,#0x02
        movx @dptr,a
        inc dptr
        mov a,#>command
        movx @dptr,a
        inc dptr
        mov a,#<command
        movx @dptr,a
        ret
; The same with "ljmp answer".
sfrop_answer:
        movx @dptr,a
        inc dptr
        mov a,r5
        movx @dptr,a
        inc dptr
        mov a,#0x02
        movx @dptr,a
        inc dptr
        mov a,#>answer
        movx @dptr,a
        inc dptr
        mov a,#<answer
        movx @dptr,a
        ret

; 60h hi lo, then a reply before each "01h byte" and one after the last; then the end
; sequence: 00h skipped, 62h hi lo value pokes, 61h hi lo starts the code there.
load:   acall getc_timed        ; the three come back to back: a late one is no header
        jc command
        mov r2,a
        acall getc_timed
        jc command
        mov LOADH,r2
        mov LOADL,a
        mov dph,r2
        mov dpl,a
        clr a
        mov MARK0,a
        mov MARK1,a
        mov COUNTH,a
        mov COUNTL,a
        mov STARTH,a
        mov STARTL,a
        mov POKES,a
        mov KIND,#2
ld1:    mov a,#REPLY
        acall putc
        acall getc
        cjne a,#0x01,ldend
        acall getc
        acall store
        acall advance
        acall count
        sjmp ld1
ldend:  cjne a,#0x62,ld61
        acall getc              ; 62h hi lo value
        mov r2,a
        acall getc
        mov dpl,a
        mov dph,r2
        acall getc
        acall store
        inc POKES
        acall getc
        sjmp ldend
ld61:   cjne a,#0x61,ldskip
        acall getc              ; 61h hi lo
        mov r2,a
        acall getc
        mov r3,a
        ljmp start
ldskip: acall getc              ; 00h and any other byte of the end sequence
        sjmp ldend

; ---- into the downloaded program at r2:r3 -------------------------------------------
; The stub in RAM clears MAP (the RAM becomes code 0000h-7FFFh) and jumps; it lies at
; FFF0h, RAM in either map, so the jump is fetched after the switch.
start:  mov STARTH,r2
        mov STARTL,r3
        mov dptr,#STUB
        mov a,#0xc2             ; clr MAP
        movx @dptr,a
        inc dptr
        mov a,#MAP
        movx @dptr,a
        inc dptr
        mov a,#0x02             ; ljmp r2:r3
        movx @dptr,a
        inc dptr
        mov a,r2
        movx @dptr,a
        inc dptr
        mov a,r3
        movx @dptr,a
        mov scon,#0             ; the program finds the chip as after a reset
        mov tcon,#0
        mov tmod,#0
        mov th1,#0
        mov tl1,#0
        mov dptr,#0
        clr a
        mov b,a
        mov r2,a
        mov r3,a
        mov r4,a
        mov r5,a
        mov r6,a
        mov r7,a
        mov sp,#0x07
        ljmp STUB

; ---- helpers ------------------------------------------------------------------------
; A byte from the line into A.
getc:   jnb ri,getc
        clr ri
        mov a,sbuf
        ret

; A byte within 150 ms into A (C clear), or C set when none came.
getc_timed:
        mov r1,#135             ; 135 x 256 x 4 cycles = 150 ms at 11.0592 MHz
gt1:    mov r0,#0
gt2:    jb ri,gt3
        djnz r0,gt2
        djnz r1,gt1
        setb c
        ret
gt3:    clr ri
        mov a,sbuf
        clr c
        ret

; A to the line.
putc:   mov sbuf,a
pt1:    jnb ti,pt1
        clr ti
        ret

; A stored at DPTR in each of the four 16 KB quarters of the RAM (DPTR's top two bits
; do not count), so an image loaded at 0000h is seen at 4000h, 8000h and C000h too:
; method 2 pokes 3400h and starts at 7400h, method 4 starts at 8000h. The top page of
; each quarter is the firmware's and is left alone. A, DPTR kept.
store:  push dph
        mov r7,a
        mov a,dph
        anl a,#0x3f
        cjne a,#TOP,st0
        sjmp st2
st0:    mov r6,#4
st1:    mov dph,a
        xch a,r7
        movx @dptr,a
        xch a,r7
        add a,#0x40
        djnz r6,st1
st2:    pop dph
        mov a,r7
        ret

; DPTR on to the next byte, but not into the firmware's page: an image is at most
; 3F00h bytes, what comes beyond is counted and not stored.
advance:
        mov a,dph
        anl a,#0x3f
        cjne a,#TOP,adv1
        ret
adv1:   inc dptr
        ret

; One more byte received, at most FFFFh counted.
count:  mov a,COUNTL
        anl a,COUNTH
        cpl a
        jz ct1
        inc COUNTL
        mov a,COUNTL
        jnz ct1
        inc COUNTH
ct1:    ret
