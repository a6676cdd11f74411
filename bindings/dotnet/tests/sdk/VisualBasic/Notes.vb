Imports Mervak

Public Module Notes
    Public Sub Note(text As String)
        TraceLogger.Write(text, LogType.Debug)
        TraceLogger.Write(text)
    End Sub
End Module
