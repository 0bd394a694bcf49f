#include "tests/support/basicstandin.h"

#include "tests/support/asm8051.h"

namespace chiptest {

std::string BasicStandInSource() {
  return R"(
LBUF    = 0x80          ; the line typed, @R0 in the upper RAM, 0-terminated
LEND    = 0xE0
PH      = 0x22          ; end of the stored program in external RAM
PL      = 0x23
PWMAH   = 0x25
PWMAL   = 0x26
PWMBH   = 0x27
PWMBL   = 0x28
FIRST   = 0x00          ; bit: memory cleared, the next line stored is slow
        .org 0
        ljmp start
        .org 0x30
start:  mov sp,#0x40
        mov PH,#0
        mov PL,#0
        setb FIRST
; ---- the baud rate from the first blank: start bit and five 0 bits, six bit times low
        mov tmod,#0x01
        mov th0,#0
        mov tl0,#0
bd1:    jb p3.0,bd1
        setb tr0
bd2:    jnb p3.0,bd2
        clr tr0
        mov a,tl0       ; cycles / 16, rounded, is timer 2's reload count
        add a,#8
        mov r3,a
        clr a
        addc a,th0
        mov r2,a
        mov r7,#4
bd3:    clr c
        mov a,r2
        rrc a
        mov r2,a
        mov a,r3
        rrc a
        mov r3,a
        djnz r7,bd3
        clr c
        clr a
        subb a,r3
        mov rcap2l,a
        mov tl2,a
        clr a
        subb a,r2
        mov rcap2h,a
        mov th2,a
        mov t2con,#0x34
        mov r7,#15      ; the rest of the blank passes
        acall delay
        mov scon,#0x50
        mov dptr,#s_signon
        acall txstr
; ---- the line loop
getline: clr ri         ; what came while it worked is lost
        mov r0,#LBUF
gl:     acall rx
        cjne a,#13,gl1
        sjmp cr
gl1:    cjne a,#3,gl2
        sjmp gl
gl2:    cjne a,#10,gl3
        sjmp gl
gl3:    acall tx
        cjne r0,#LEND,gl4
        sjmp gl
gl4:    mov @r0,a
        inc r0
        sjmp gl
cr:     mov @r0,#0
        mov r0,#LBUF
        mov a,@r0
        acall isdigit
        jnc direct
; a program line: stored, then the prompt
        jnb FIRST,pl1
        clr FIRST
        mov r7,#225
        acall delay
        mov r7,#225
        acall delay
        sjmp pl2
pl1:    mov r7,#60
        acall delay
pl2:    acall store
        mov dptr,#s_prompt
        acall txstr
        sjmp getline
direct: mov dptr,#s_crlf
        acall txstr
        mov a,@r0
        jnz d1
        mov a,#'>'
        acall tx
        sjmp getline
d1:     mov dptr,#k_list
        acall match
        jnc d2
        ljmp do_list
d2:     mov dptr,#k_new
        acall match
        jnc d3
        mov PH,#0
        mov PL,#0
        setb FIRST
        mov dptr,#s_prompt
        acall txstr
        sjmp getline
d3:     mov dptr,#k_cby
        acall match
        jnc d4
        acall getnum
        mov r7,#40
        acall delay
        mov dph,r2
        mov dpl,r3
        clr a
        movc a,@a+dptr
        sjmp answer
d4:     mov dptr,#k_pport
        acall match
        jnc d5
        mov r7,#40
        acall delay
        mov a,p1
answer: acall prdec
        mov dptr,#s_crlf
        acall txstr
        mov dptr,#s_prompt
        acall txstr
        ljmp getline
d5:     mov dptr,#k_port
        acall match
        jnc d6
        acall blanks
        cjne a,#'=',bad
        inc r0
        acall getnum
        mov p1,r3
        mov r7,#35
        acall delay
        mov dptr,#s_prompt
        acall txstr
        ljmp getline
d6:     mov dptr,#k_pwm
        acall match
        jnc d7
        ljmp do_pwm
d7:     mov dptr,#k_run
        acall match
        jnc bad
        ljmp do_run
bad:    mov r7,#35
        acall delay
        mov dptr,#s_error
        acall txstr
        ljmp getline
; ---- PWM high,low,count: count periods of high and low machine cycles on P1.2
do_pwm: acall getnum
        mov PWMAH,r2
        mov PWMAL,r3
        acall blanks
        cjne a,#',',bad
        inc r0
        acall getnum
        mov PWMBH,r2
        mov PWMBL,r3
        acall blanks
        cjne a,#',',bad
        inc r0
        acall getnum
pw1:    mov a,r3
        orl a,r2
        jz pw9
        setb p1.2
        clr c
        clr a
        subb a,PWMAL
        mov tl0,a
        clr a
        subb a,PWMAH
        mov th0,a
        setb tr0
pw2:    jnb tf0,pw2
        clr tr0
        clr tf0
        clr p1.2
        clr c
        clr a
        subb a,PWMBL
        mov tl0,a
        clr a
        subb a,PWMBH
        mov th0,a
        setb tr0
pw3:    jnb tf0,pw3
        clr tr0
        clr tf0
        mov a,r3
        jnz pw4
        dec r2
pw4:    dec r3
        sjmp pw1
pw9:    setb p1.2
        mov dptr,#s_prompt
        acall txstr
        ljmp getline
; ---- RUN: clears its variables, then runs until Ctrl-C
do_run: mov r7,#225
        acall delay
        mov r7,#225
        acall delay
        setb FIRST
        clr ri
ru1:    acall rx
        cjne a,#3,ru1
        mov dptr,#s_stop
        acall txstr
        mov dptr,#0
ru2:    movx a,@dptr
        acall isdigit
        jnc ru3
        movx a,@dptr
        acall tx
        inc dptr
        sjmp ru2
ru3:    mov dptr,#s_ready
        acall txstr
        ljmp getline
; ---- LIST: the number, blanks up to column 8, each ':' as " :  "
do_list: mov dptr,#0
ls1:    mov a,dpl
        cjne a,PL,ls2
        mov a,dph
        cjne a,PH,ls2
        mov dptr,#s_ready
        acall txstr
        ljmp getline
ls2:    mov r5,#0
ls3:    movx a,@dptr
        acall isdigit
        jnc ls4
        movx a,@dptr
        acall tx
        inc dptr
        inc r5
        sjmp ls3
ls4:    mov a,#' '
        acall tx
        inc r5
        cjne r5,#7,ls5
        sjmp ls6
ls5:    jc ls4
ls6:    movx a,@dptr    ; the blanks after the number
        cjne a,#' ',ls7
        inc dptr
        sjmp ls6
ls7:    clr F0          ; F0: inside a string
ls8:    movx a,@dptr
        inc dptr
        jz ls10
        cjne a,#'"',ls9
        cpl F0
ls9:    cjne a,#':',ls11
        jb F0,ls11
        mov a,#' '
        acall tx
        mov a,#':'
        acall tx
        mov a,#' '
        acall tx
        acall tx
ls12:   movx a,@dptr
        cjne a,#' ',ls8
        inc dptr
        sjmp ls12
ls11:   acall tx
        sjmp ls8
ls10:   mov a,#13
        acall tx
        mov a,#10
        acall tx
        sjmp ls1
; ---- helpers
rx:     jnb ri,rx
        mov a,sbuf
        clr ri
        ret
tx:     mov sbuf,a
tx1:    jnb ti,tx1
        clr ti
        ret
txstr:  clr a
        movc a,@a+dptr
        jz txs1
        acall tx
        inc dptr
        sjmp txstr
txs1:   ret
; C set when A is a digit
isdigit: cjne a,#'0',id1
id1:    jc id2
        cjne a,#'9'+1,id3
id3:    ret             ; C set when below '9'+1
id2:    clr c
        ret
; A := the character at R0 after blanks
blanks: mov a,@r0
        cjne a,#' ',bl1
        inc r0
        sjmp blanks
bl1:    ret
; the keyword at DPTR at R0: C set and R0 past it, or C clear and R0 kept
match:  mov a,r0
        mov r1,a
mt1:    clr a
        movc a,@a+dptr
        jz mt2
        mov b,a
        mov a,@r0
        cjne a,b,mt3
        inc r0
        inc dptr
        sjmp mt1
mt2:    setb c
        ret
mt3:    mov a,r1
        mov r0,a
        clr c
        ret
; a decimal number at R0 (after blanks) into R2:R3
getnum: mov r2,#0
        mov r3,#0
        acall blanks
gn1:    mov a,@r0
        acall isdigit
        jnc gn2
        mov a,@r0
        clr c
        subb a,#'0'
        mov r4,a
        mov a,r3
        mov b,#10
        mul ab
        mov r3,a
        mov r5,b
        mov a,r2
        mov b,#10
        mul ab
        add a,r5
        mov r2,a
        mov a,r3
        add a,r4
        mov r3,a
        clr a
        addc a,r2
        mov r2,a
        inc r0
        sjmp gn1
gn2:    ret
; A as PRINT writes it: sign place, digits, a blank
prdec:  mov b,#100
        div ab
        mov r4,a
        mov a,b
        mov b,#10
        div ab
        mov r5,a
        mov r6,b
        mov a,#' '
        acall tx
        mov a,r4
        jz pd1
        add a,#'0'
        acall tx
        sjmp pd2
pd1:    mov a,r5
        jz pd3
pd2:    mov a,r5
        add a,#'0'
        acall tx
pd3:    mov a,r6
        add a,#'0'
        acall tx
        mov a,#' '
        acall tx
        ret
; the program line at LBUF appended to external RAM
store:  mov dph,PH
        mov dpl,PL
        mov r0,#LBUF
st1:    mov a,@r0
        movx @dptr,a
        inc dptr
        inc r0
        jnz st1
        mov PH,dph
        mov PL,dpl
        ret
; R7 milliseconds (929 machine cycles each, 1.008 ms)
delay:  mov r6,#2
dl1:    mov r5,#230
dl2:    djnz r5,dl2
        djnz r6,dl1
        djnz r7,delay
        ret
s_signon: .ascii "\r\n*STAND-IN BASIC*\r\nREADY\r\n>"
        .db 0
s_prompt: .ascii "\r\n>"
        .db 0
s_crlf: .ascii "\r\n"
        .db 0
s_ready: .ascii "\r\nREADY\r\n>"
        .db 0
s_stop: .ascii "\r\nSTOP - IN LINE  "
        .db 0
s_error: .ascii "\r\n\r\nERROR: BAD SYNTAX\r\nREADY\r\n>"
        .db 0
k_list: .ascii "LIST"
        .db 0
k_new:  .ascii "NEW"
        .db 0
k_cby:  .ascii "PRINT CBY("
        .db 0
k_pport: .ascii "PRINT PORT1"
        .db 0
k_port: .ascii "PORT1"
        .db 0
k_pwm:  .ascii "PWM"
        .db 0
k_run:  .ascii "RUN"
        .db 0
)";
}

std::vector<uint8_t> BasicStandIn(std::string& error) {
  return Assemble(BasicStandInSource(), error);
}

}  // namespace chiptest
